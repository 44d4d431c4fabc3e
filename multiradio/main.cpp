// The program's entry: the real services, then the program's entry function.
#include "multiradio/multiradio_program.h"
#include "platform/program_entry.h"

ZRX_PROGRAM_ENTRY(zrx::MultiRadioMain)
