// A program for the tests: writes its arguments, each followed by a NUL byte, to the file
// named by ZELTO_ARGDUMP_OUT (complete or not at all), and exits with ZELTO_ARGDUMP_EXIT.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *out = std::getenv("ZELTO_ARGDUMP_OUT");
    if (out && *out) {
        const std::string tmp = std::string(out) + ".part";
        FILE *f = std::fopen(tmp.c_str(), "wb");
        if (!f)
            return 100;
        for (int i = 1; i < argc; ++i) {
            std::fputs(argv[i], f);
            std::fputc('\0', f);
        }
        if (std::fclose(f) != 0 || std::rename(tmp.c_str(), out) != 0)
            return 101;
    }
    const char *code = std::getenv("ZELTO_ARGDUMP_EXIT");
    return code ? std::atoi(code) : 0;
}
