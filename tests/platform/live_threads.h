// How many threads this process has now, for tests that check threads are not left behind;
// -1 where the count cannot be taken.
#pragma once

namespace zrx {

int LiveThreadCount();

}  // namespace zrx
