#include "window/main_window.h"

#include "core/tester.h"

namespace quenbrook {

int RunMainWindow(HINSTANCE, int) {
    Tester tester;
    tester.Startup();
    return 0;
}

}  // namespace quenbrook
