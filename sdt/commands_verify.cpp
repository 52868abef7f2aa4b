// SPDX-License-Identifier: Apache-2.0
// The verification reads: check code, check code with blocks, gender and birth-date checks.
#include "sdt/commhelper.h"
#include "sdt/reply_blocks.h"
#include "sdt/sdt_procedure.h"

#include <cstring>

namespace {

// One output and its width in the reply. An array of these describes the layout: the order of the
// entries is the order of the bytes.
struct Field {
    void* dest;
    int size;
};

// The sum is the shortest reply that fills every field. Callers compare the reply's length with it
// before copyFields, which does no length check of its own.
int layoutSize(const Field* fields, int count)
{
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += fields[i].size;
    return total;
}

// Copies the fixed-width fields that stand one after the other at the start of data.
void copyFields(const unsigned char* data, const Field* fields, int count)
{
    for (int i = 0; i < count; ++i) {
        // Each field starts where the one before it ended: with widths 3 and 2, the second is read
        // from offset 3. A wrong width would therefore shift all the fields after it.
        std::memcpy(fields[i].dest, data, size_t(fields[i].size));
        data += fields[i].size;
    }
}

// The common body of the gender and birth-date checks, which differ in the item they accept, the
// value's length and the width of field2. Taking the array by reference to exactly four entries
// keeps the count of 4 used below in step with it.
int checkField(void* handle, unsigned char* request, unsigned char item, unsigned char ownItem, unsigned char* value,
               int valueSize, const Field (&fields)[4], int reserved)
{
    // An item meant for another check is refused here, before request or value is read and before
    // anything is sent.
    if (item != ownItem)
        return ZZ_ERR_ITEM;
    // Sized for the birth-date value, so valueSize must not exceed ZZ_BIRTHDATE_VALUE_SIZE. A
    // check with a longer value needs a larger buffer.
    unsigned char data[ZZ_VERIFY_REQUEST_SIZE + 1 + ZZ_BIRTHDATE_VALUE_SIZE];
    std::memcpy(data, request, ZZ_VERIFY_REQUEST_SIZE);
    data[ZZ_VERIFY_REQUEST_SIZE] = item;
    std::memcpy(data + ZZ_VERIFY_REQUEST_SIZE + 1, value, size_t(valueSize));
    // The length counts only the bytes filled in: the request, one byte for the item, then the
    // value. Any rest of the buffer is not sent.
    SdtCommand command{0x30, 0x1E, data, ZZ_VERIFY_REQUEST_SIZE + 1 + valueSize};
    return SDT_RunCommand(handle, command, reserved, [&](const unsigned char* reply, int len) {
        // A reply that is too short is refused before a field is written. A longer one is accepted
        // and its extra bytes are ignored.
        if (len < layoutSize(fields, 4))
            return false;
        copyFields(reply, fields, 4);
        return true;
    });
}

} // namespace

int CCommHelper::SDT_ReadChkCode(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                                 unsigned char* field3, unsigned char* field4, unsigned char* field5, int reserved)
{
    const Field fields[] = {{field1, ZZ_VERIFY_FIELD1_SIZE},
                            {field2, ZZ_CHK_FIELD2_SIZE},
                            {field3, ZZ_CHK_FIELD3_SIZE},
                            {field4, ZZ_CHK_FIELD4_SIZE},
                            {field5, ZZ_CHK_FIELD5_SIZE}};
    // The caller's request is sent as it stands, so it must hold ZZ_VERIFY_REQUEST_SIZE bytes.
    SdtCommand command{0x30, 0x1A, request, ZZ_VERIFY_REQUEST_SIZE};
    return SDT_RunCommand(handle, command, reserved, [&](const unsigned char* reply, int len) {
        if (len < layoutSize(fields, 5))
            return false;
        copyFields(reply, fields, 5);
        return true;
    });
}

int CCommHelper::SDT_ReadChkCodePF(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                                   unsigned char* field3, unsigned char* field4, unsigned char* field5,
                                   unsigned char* field6, unsigned char* blockA, unsigned int* blockALen,
                                   unsigned char* blockB, unsigned int* blockBLen, int reserved)
{
    // The first four widths are those of SDT_ReadChkCode, but the fifth has its own constant and a
    // sixth field follows, so the two layouts cannot share one array.
    const Field fields[] = {{field1, ZZ_VERIFY_FIELD1_SIZE}, {field2, ZZ_CHK_FIELD2_SIZE},
                            {field3, ZZ_CHK_FIELD3_SIZE},    {field4, ZZ_CHK_FIELD4_SIZE},
                            {field5, ZZ_CHKPF_FIELD5_SIZE},  {field6, ZZ_CHKPF_FIELD6_SIZE}};
    const SdtBlockOut blocks[] = {{blockA, blockALen}, {blockB, blockBLen}};
    SdtCommand command{0x30, 0x1B, request, ZZ_VERIFY_REQUEST_SIZE};
    return SDT_RunCommand(handle, command, reserved, [&](const unsigned char* reply, int len) {
        // Both the total width of the fields and the offset at which the blocks begin.
        const int fixed = layoutSize(fields, 6);
        // At least four bytes must follow the fields before the split gets the rest. If the fields
        // took 40 bytes, a reply of 43 would be refused here and one of 44 would go on to the
        // split.
        if (len < fixed + 4)
            return false;
        // The split checks the blocks before it writes anything; the fields follow only then,
        // so a refused reply leaves every output untouched.
        if (!SDT_SplitBlocks(reply + fixed, len - fixed, blocks, 2, ZZ_BLOCK_MAX_SIZE))
            return false;
        copyFields(reply, fields, 6);
        return true;
    });
}

int CCommHelper::SDT_CheckGender(void* handle, unsigned char* request, unsigned char item, unsigned char* value,
                                 char* field1, unsigned char* field2, unsigned char* field3, unsigned char* field4,
                                 int reserved)
{
    const Field fields[4] = {{field1, ZZ_VERIFY_FIELD1_SIZE},
                             {field2, ZZ_GENDER_FIELD2_SIZE},
                             {field3, ZZ_CHECK_FIELD3_SIZE},
                             {field4, ZZ_CHECK_FIELD4_SIZE}};
    // The constant is the only item this check lets through; the caller's item is compared with
    // it, then sent.
    return checkField(handle, request, item, ZZ_ITEM_GENDER, value, ZZ_GENDER_VALUE_SIZE, fields, reserved);
}

int CCommHelper::SDT_CheckBirthdate(void* handle, unsigned char* request, unsigned char item, unsigned char* value,
                                    char* field1, unsigned char* field2, unsigned char* field3, unsigned char* field4,
                                    int reserved)
{
    const Field fields[4] = {{field1, ZZ_VERIFY_FIELD1_SIZE},
                             {field2, ZZ_BIRTHDATE_FIELD2_SIZE},
                             {field3, ZZ_CHECK_FIELD3_SIZE},
                             {field4, ZZ_CHECK_FIELD4_SIZE}};
    return checkField(handle, request, item, ZZ_ITEM_BIRTHDATE, value, ZZ_BIRTHDATE_VALUE_SIZE, fields, reserved);
}
