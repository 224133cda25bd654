// The roots of the four object trees and their default groups, made once at start-up.
#pragma once

#include <cstdint>

// The four roots are bare nodes (no name, no parent, group flag clear); each kind's current path starts at its
// default group beneath the root:
//
//   kind          root                     default group and current path
//   CG layers     nameless, with a record  W0 (a group with a record and picture of the logical screen size)
//   menus         nameless                 M0
//   script tasks  nameless                 none: the current path is empty and the SYSTEM task is made by the
//                                          script system as a child of the root
//   sounds        nameless                 S0
//
// The start-up sequence speaks of "the CG root, whose record owns a pixel buffer of the logical screen size", "the
// menu root M0" and "the script-task root SYSTEM": those are the top objects that scripts can name, that is the
// default groups W0 and M0 and the SYSTEM task, which all sit beneath the nameless roots here. The nameless CG root
// carries a record of the logical screen size at 0, 0 without a picture. Window 0's scene node is W0 from here on.
//
// Returns 0, or -1 after a report (no memory; a screen size outside 1..8,192).
int CreateSystemObjects();

// The logical screen took a new size: the CG root's record and W0's picture follow it (W0's old picture is
// dropped). 0, or -1 after a report (no memory: the old picture stays).
int ResizeScreenObjects(int32_t width, int32_t height);

// Frees the four trees (tests run several cases in one process). Payloads other than layer records are left to
// their owners.
void FreeObjectTreesForTests();
