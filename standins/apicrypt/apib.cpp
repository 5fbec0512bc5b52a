// The Apicrypt text tool: encrypts or decrypts one text file through the library.
//   apib -c <input> <output> <sender id> <recipient>
//   apib -d <input> <output>
#include "dllapi.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "-c") == 0)
        return APICcrypter3(argv[2], argv[3], argv[4], "", argv[5], "", "", 0);
    if (argc == 4 && std::strcmp(argv[1], "-d") == 0)
        return APICdecrypter3(argv[2], argv[3], "", 0);
    std::fprintf(stderr, "usage: apib -c <input> <output> <sender id> <recipient>\n"
                         "       apib -d <input> <output>\n");
    return 2;
}
