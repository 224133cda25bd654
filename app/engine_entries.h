// Connects the layers at start-up: fills the entry table through which lower layers call upward and assembles the
// command table from every family. Tests that bring up a part of
// the engine call it too.
#pragma once

void InstallEngineEntries();
