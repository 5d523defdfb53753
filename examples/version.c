/* Prints the version record of the variant the library selected at load. */
#include <stdio.h>

#include "zynch.h"

int main(void)
{
    const ZynVersionRecord* version = zynchGetLibVersion();
    printf("%s %s, built %s\n", version->libraryName, version->versionText, version->buildDate);
    printf("version %d.%d.%d revision %d, target %s\n", version->versionMajor, version->versionMinor,
           version->versionUpdate, version->revision, version->targetCode);
    return 0;
}
