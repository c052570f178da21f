#include <cstdio>

namespace {
constexpr const char* program_version = "1.2.0-dev";
}

int main() {
    std::printf("Starwatch Native %s\n", program_version);
    return 0;
}
