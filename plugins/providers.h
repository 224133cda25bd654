// The built-in providers that stand in for the plug-in modules, and the small module API through which the table
// is filled: load a module by name, fetch an entry by ordinal or by name, free the module. Tests can withdraw a
// module or a single entry to reach the "missing" paths of the callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/plugin_table.h"

struct ProviderExport {
  uint16_t ordinal;  // 0 when the entry is fetched by name only
  const char* name;  // null for an entry that has no name
  PluginProc proc;
};

struct ProviderModule {
  const char* name;  // the module file name, as the table spells it
  const ProviderExport* exports;
  size_t exportCount;
};

// The provider of a module (name compared without case), or null with the system's error number in `lastError`
// (126: module not found) when there is none or it was withdrawn.
ModuleHandle LoadPluginModule(const char* name, uint32_t& lastError);
void FreePluginModule(ModuleHandle module);
PluginProc GetPluginEntry(ModuleHandle module, uint16_t ordinal);
PluginProc GetPluginEntry(ModuleHandle module, const char* name);
// The system's text for an error number, as the module messages show it.
const char* SystemErrorText(uint32_t code);

// Casts a fetched entry to its own type (a function pointer converted back to its real type).
template <typename Fn>
Fn EntryAs(PluginProc proc) {
  return reinterpret_cast<Fn>(proc);
}

// Tests: withdraw a module, or one entry (by ordinal, or by name when `name` is given).
void WithdrawPluginModule(const std::string& module);
void WithdrawPluginEntry(const std::string& module, uint16_t ordinal, const char* name = nullptr);
void ResetPluginProvidersForTests();
// Tests: serve a module that no built-in provider serves (the E-mote driver and bridge). The module must outlive
// its registration; ResetPluginProvidersForTests forgets it.
void RegisterPluginProviderForTests(const ProviderModule* module);
// The modules freed so far, in order.
const std::vector<std::string>& FreedPluginModules();

// The provider modules (one per row of the table that has a provider).
extern const ProviderModule kVuzudProvider;
extern const ProviderModule kRavirProvider;
extern const ProviderModule kVarodProvider;
extern const ProviderModule kDodazProvider;
extern const ProviderModule kQvoggProvider;
extern const ProviderModule kQvopsProvider;
extern const ProviderModule kQvjpgProvider;
extern const ProviderModule kQvmovProvider;
extern const ProviderModule kQvqmvProvider;
extern const ProviderModule kQvtchProvider;
extern const ProviderModule kRuzidProvider;
