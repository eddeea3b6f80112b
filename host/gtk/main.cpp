// The desktop program: no arguments, no options, no environment of its own.
#include "desktop_host.hpp"

int main() {
  mosavel::startDesktopHost();
}
