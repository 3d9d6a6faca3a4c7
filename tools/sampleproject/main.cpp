// farview-sampleproject: writes the demo project that farview-panelsim serves
// (the panel's storages and an NVRAM image) into the folder it is given.

#include "tools/sampleproject/SampleProject.h"

#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: farview-sampleproject <output folder>\n");
        return 2;
    }
    if (!sampleproject::WriteSample(QFile::decodeName(argv[1]))) {
        std::fprintf(stderr, "farview-sampleproject: cannot write the sample project into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
