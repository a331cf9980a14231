// The headers of data/scpi_headers.txt as the file has them, read line by line: what
// the tool's table and the simulator's command table are held to.
#ifndef QV4200_TESTS_SCPI_HEADERS_FILE_H
#define QV4200_TESTS_SCPI_HEADERS_FILE_H

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> headersInFile(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> headers;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        headers.push_back(line);
    }
    return headers;
}

#endif
