// The script position token: a task's place (its stacks, position value, program counter and script file) as a
// text, so that it can be stored in a variable, written to save data and given back to a thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ScriptTask;

// The token of a task's position.
std::string EncodeScriptPosition(const ScriptTask& task);
// Puts a task at the position of a token: the number of bytes read, 0 after a report (900000 for a damaged token,
// 102130 for a file name that no script file has; `command` names the command in that report), -1 without token
// or task. Nothing of the task changes unless the whole token is valid.
int32_t DecodeScriptPosition(std::string_view token, ScriptTask* task, const char* command = "");
