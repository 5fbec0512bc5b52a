// The Apicrypt attachment tool: decrypts an ".apz" file into a folder (by default
// the file's own folder) through the library.
//   dapibPJ <input.apz> [<output folder>]
#include "dllapi.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: dapibPJ <input.apz> [<output folder>]\n");
        return 2;
    }
    std::string folder;
    if (argc == 3) {
        folder = argv[2];
    } else {
        const std::string in = argv[1];
        const size_t cut = in.find_last_of('/');
        folder = cut == std::string::npos ? "." : in.substr(0, cut + 1);
    }
    return APIDecrypterPJ(argv[1], folder.c_str(), "", 0);
}
