// Engine error codes reported by the script engine. The texts come from the compiled error list qvbin\qve.qbn;
// the comment of each code names the message arguments that its reports carry, in order.
#pragma once

#include <cstdint>

constexpr uint32_t kErrArgOutOfRange = 101000;       // command, argument, value, minimum, maximum
constexpr uint32_t kErrArgBelowMinimum = 101010;     // command, argument, value, minimum
constexpr uint32_t kErrArgNotColourOrNone = 101020;  // command, argument, value
constexpr uint32_t kErrArgNotColour = 101030;        // command, argument, value
constexpr uint32_t kErrTooManyElements = 101100;     // 4000000
constexpr uint32_t kErrNoElements = 101110;
constexpr uint32_t kErrTextNumberMix = 101140;
constexpr uint32_t kErrSystemVariableNoStore = 101150;
constexpr uint32_t kErrFaceNumber = 101240;   // face number, face count
constexpr uint32_t kErrArgTooLarge = 101210;  // command, argument, value, 3
constexpr uint32_t kErrArgNegative = 101220;  // command, argument, value
constexpr uint32_t kErrThreadPath = 101293;   // command, path
constexpr uint32_t kErrNothingOpen = 101300;
constexpr uint32_t kErrThreadMissing = 101400;  // thread name
constexpr uint32_t kErrEndSystemThread = 101420;
constexpr uint32_t kErrEmptyText = 101450;
constexpr uint32_t kErrNestingTooDeep = 101600;  // command
constexpr uint32_t kErrMessageTextFull = 102000;
constexpr uint32_t kErrValueTextTooLong = 102030;
constexpr uint32_t kErrPositionFile = 102130;    // command, file name
constexpr uint32_t kErrTableVersion = 105000;
constexpr uint32_t kErrIndexOutOfRange = 107010;
constexpr uint32_t kErrIndexCount = 107020;
constexpr uint32_t kErrNoSuchVariable = 108010;  // variable id
constexpr uint32_t kErrLoopEndWithoutLoop = 108120;
constexpr uint32_t kErrNoSuchLabel = 108180;  // label
constexpr uint32_t kErrNotANumber = 108210;
constexpr uint32_t kErrNotAString = 108220;
constexpr uint32_t kErrOtherVariableType = 108230;
constexpr uint32_t kErrStringWithNumber = 160010;
constexpr uint32_t kErrPositionToken = 900000;
constexpr uint32_t kErrUnknownOperator = 900030;   // operator code
constexpr uint32_t kErrBadExpression = 900031;     // what is wrong (UTF-8)
constexpr uint32_t kErrNoHandler = 900050;         // command code
constexpr uint32_t kErrVariableIdInList = 900070;  // variable id
constexpr uint32_t kErrRanPastEnd = 900080;
constexpr uint32_t kErrTitleTooLong = 901000;
constexpr uint32_t kErrBadConfiguration = 901020;
constexpr uint32_t kErrScriptNumber = 901030;  // file number
