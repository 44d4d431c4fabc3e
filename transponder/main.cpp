// The program's entry: the real services, then the program's entry function.
#include "platform/program_entry.h"
#include "transponder/transponder_program.h"

ZRX_PROGRAM_ENTRY(zrx::TransponderMain)
