#pragma once
// Resource ids shared by quenbrook.rc and the code.

// The program icon. The lowest icon id, so the shell shows it for the file.
#define IDI_QUENBROOK 1
