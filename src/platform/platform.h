// The program's only contact with the operating system: file names, files,
// which file a name stands for, interrupts, the console key press, the
// cores, the machine's memory and the loading of the program's own modules,
// one header a concern.
// Everything here has a POSIX form (the files *_posix.cpp) and a Windows
// form (*_win32.cpp) around an OS-free part that both share (the files
// without a suffix); the rest of the program sees neither.
#pragma once

#include "platform/console.h"
#include "platform/cores.h"
#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/memory.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/program_module.h"
#include "platform/result_lock.h"
#include "platform/system_error.h"
