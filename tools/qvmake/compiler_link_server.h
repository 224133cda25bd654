// `qvmake qv`: the script compiler's side of the runtime's compiler link. Started by qvrun in the game folder with
// QV_LINK_NAME naming the link's two blocks, it compiles the folder's sources, waits for the runtime to size block 2,
// fills it with the compiled files and ends. The warnings of missing files are printed; a fault in the sources is
// printed and handed over instead of the files (result byte 2), for the runtime to show in its error box.
#pragma once

// The exit status: 0 handed over (whatever the result), 1 no link to serve.
int ServeCompilerLink();
