// Connects the layers at start-up: fills the entry table through which lower layers call upward, gives the pixel
// workers the compositor's job kinds and assembles the command table from every family. Tests that bring up a part of
// the engine call it too.
#pragma once

void InstallEngineEntries();
