// SPDX-License-Identifier: Apache-2.0
// An exception inside a command (here: memory running out) never reaches the C caller: the
// export returns ZZ_ERR_INTERNAL and the handle stays unlocked and usable.
#include "failing_allocations.h"
#include "mcard/mcard_fixture.h"
#include "sdt_reader_fixture.h"

// Both guards, the reader's and the card module's: each command allocates its frame data
// before anything is sent.
class NoThrowReader : public SdtReader {};
class NoThrowCardModule : public CardModule {};

TEST_F(NoThrowReader, FailedAllocationGivesInternalAndKeepsTheHandle)
{
    int result;
    {
        FailingAllocations failing;
        result = SDT_SetMaxRFByte(handle, 0x50);
    }
    EXPECT_EQ(result, ZZ_ERR_INTERNAL);
    EXPECT_TRUE(emulator.frames().empty()) << "nothing was sent";
    EXPECT_EQ(SDT_SetMaxRFByte(handle, 0x50), ZZ_SW_SUCCESS);
}

TEST_F(NoThrowCardModule, FailedAllocationGivesInternalAndKeepsTheHandle)
{
    const unsigned char number[ZZ_MF_DEVNUM_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
    int result;
    {
        FailingAllocations failing;
        result = VYMF_SetDevNum(handle, number);
    }
    EXPECT_EQ(result, ZZ_ERR_INTERNAL);
    EXPECT_TRUE(icFrames().empty()) << "nothing was sent";
    EXPECT_EQ(VYMF_SetDevNum(handle, number), ZZ_MF_OK);
}
