/*
 * Resolves module names to the built-in provider tables and entries to their exported functions,
 * with hooks that let tests hide or add modules. LoadPluginModule checks the withdrawn modules
 * first, then kProviders, then the test-registered providers; GetPluginEntry checks the withdrawn
 * entries, then scans the module's export table. The shared sets and lists are guarded by
 * g_providerMutex, and module names are lower-cased on both sides, so module lookups ignore case.
 * Freeing unloads nothing and only records the name.
 */
#include "plugins/providers.h"

#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace {

// Searched in this order; the first provider whose lower-cased name matches is returned.
const ProviderModule* const kProviders[] = {
    &kVuzudProvider, &kRavirProvider, &kVarodProvider, &kDodazProvider, &kQvoggProvider, &kQvopsProvider,
    &kQvjpgProvider, &kQvmovProvider, &kQvqmvProvider, &kQvtchProvider, &kRuzidProvider,
};

constexpr uint32_t kErrorModuleNotFound = 126;

std::mutex g_providerMutex;
std::set<std::string> g_withdrawnModules;                          // lower-cased names
// Ordinal keys carry a "#" before the number, for example ordinal 3 is "#3", so withdrawing by
// name does not hide the same export fetched by ordinal.
std::set<std::pair<std::string, std::string>> g_withdrawnEntries;  // (module, "#ordinal" or name)
// One name per free, repeats kept, in call order.
std::vector<std::string> g_freed;
std::vector<const ProviderModule*> g_testProviders;

// Only ASCII A-Z change.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool EntryWithdrawn(ModuleHandle module, const std::string& key) {
  std::lock_guard<std::mutex> lk(g_providerMutex);
  return g_withdrawnEntries.count({Lower(module->name), key}) != 0;
}

}  // namespace

// Withdrawal is checked before the built-in providers, so it hides them too; kProviders is
// constant and is scanned without the lock.
ModuleHandle LoadPluginModule(const char* name, uint32_t& lastError) {
  std::string key = Lower(name);
  {
    std::lock_guard<std::mutex> lk(g_providerMutex);
    if (g_withdrawnModules.count(key)) {
      lastError = kErrorModuleNotFound;
      return nullptr;
    }
  }
  for (const ProviderModule* p : kProviders)
    if (Lower(p->name) == key) return p;
  {
    std::lock_guard<std::mutex> lk(g_providerMutex);
    for (const ProviderModule* p : g_testProviders)
      if (Lower(p->name) == key) return p;
  }
  lastError = kErrorModuleNotFound;
  return nullptr;
}

void FreePluginModule(ModuleHandle module) {
  if (!module) return;
  std::lock_guard<std::mutex> lk(g_providerMutex);
  g_freed.push_back(module->name);
}

PluginProc GetPluginEntry(ModuleHandle module, uint16_t ordinal) {
  // Name-only exports have ordinal 0, so rejecting 0 keeps an ordinal lookup from ever returning
  // them.
  if (!module || ordinal == 0) return nullptr;
  if (EntryWithdrawn(module, "#" + std::to_string(ordinal))) return nullptr;
  for (size_t i = 0; i < module->exportCount; ++i)
    if (module->exports[i].ordinal == ordinal) return module->exports[i].proc;
  return nullptr;
}

PluginProc GetPluginEntry(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  if (EntryWithdrawn(module, name)) return nullptr;
  // Export names are matched exactly, as the system does.
  for (size_t i = 0; i < module->exportCount; ++i)
    if (module->exports[i].name && std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].proc;
  return nullptr;
}

const char* SystemErrorText(uint32_t code) {
  if (code == kErrorModuleNotFound) return "指定されたモジュールが見つかりません。\r\n";
  return "";
}

void WithdrawPluginModule(const std::string& module) {
  std::lock_guard<std::mutex> lk(g_providerMutex);
  g_withdrawnModules.insert(Lower(module));
}

void WithdrawPluginEntry(const std::string& module, uint16_t ordinal, const char* name) {
  std::lock_guard<std::mutex> lk(g_providerMutex);
  // A given name takes the place of the ordinal key.
  g_withdrawnEntries.insert({Lower(module), name ? std::string(name) : "#" + std::to_string(ordinal)});
}

void ResetPluginProvidersForTests() {
  std::lock_guard<std::mutex> lk(g_providerMutex);
  g_withdrawnModules.clear();
  g_withdrawnEntries.clear();
  g_freed.clear();
  g_testProviders.clear();
}

void RegisterPluginProviderForTests(const ProviderModule* module) {
  std::lock_guard<std::mutex> lk(g_providerMutex);
  if (module) g_testProviders.push_back(module);
}

const std::vector<std::string>& FreedPluginModules() { return g_freed; }
