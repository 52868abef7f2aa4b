// SPDX-License-Identifier: Apache-2.0
// A program that loads the shared library and asks its version, nothing more: what starting
// any process that uses the library costs this machine, the floor under `sdtcard read`.
#include "zuzarizez.h"

int main(void)
{
    return SDT_GetLibraryVersion(0, 0, 0) != 0 ? 0 : 1;
}
