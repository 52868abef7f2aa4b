// SPDX-License-Identifier: Apache-2.0
// The card text block's three layouts, decoded field by field from UCS-2 into UTF-8.
#pragma once

#include <cstdint>

// The layouts read nothing past this many bytes of the block.
constexpr int CARD_TEXT_MIN_SIZE = 250;

// Where a field lies in the block, how many UCS-2 characters it has, and its log line.
struct CardTextField {
    int offset;
    int chars;
    const char* label;
};

// In the order of each layout's outputs.
// clang-format off
inline constexpr CardTextField CN_FIELDS[] = {
    {0, 15, "姓名：%s\r\n"},
    {30, 1, "性别：%s\r\n"},
    {32, 2, "民族：%s\r\n"},
    {36, 8, "出生日期：%s\r\n"},
    {52, 35, "常住地址：%s\r\n"},
    {122, 18, "身份证号：%s\r\n"},
    {158, 15, "签发机关：%s\r\n"},
    {188, 8, "起始日期：%s\r\n"},
    {204, 8, "截止日期：%s\r\n"},
};

inline constexpr CardTextField GAT_FIELDS[] = {
    {0, 15, "姓名：%s\r\n"},
    {30, 1, "性别：%s\r\n"},
    {36, 8, "出生日期：%s\r\n"},
    {52, 35, "常住地址：%s\r\n"},
    {122, 18, "身份证号：%s\r\n"},
    {158, 15, "签发机关：%s\r\n"},
    {188, 8, "起始日期：%s\r\n"},
    {204, 8, "截止日期：%s\r\n"},
    {220, 9, "通行证号码：%s\r\n"},
    {238, 2, "签证次数：%s\r\n"},
};

inline constexpr CardTextField PRP_FIELDS[] = {
    {0, 60, "英文名：%s\r\n"},
    {120, 1, "性别：%s\r\n"},
    {122, 15, "证件号：%s\r\n"},
    {152, 3, "国家代码：%s\r\n"},
    {158, 15, "中文名：%s\r\n"},
    {188, 8, "签发日期：%s\r\n"},
    {204, 8, "截止日期：%s\r\n"},
    {220, 8, "出生日期：%s\r\n"},
    {236, 2, "证件版本：%s\r\n"},
    {240, 4, "签发机构代码：%s\r\n"},
    {248, 1, "证件标识：%s\r\n"},
};
// clang-format on

inline constexpr CardTextField CARD_TYPE_FIELD = {248, 1, "证件标识：%s\r\n"};

constexpr int CN_FIELD_COUNT = sizeof CN_FIELDS / sizeof CN_FIELDS[0];
constexpr int GAT_FIELD_COUNT = sizeof GAT_FIELDS / sizeof GAT_FIELDS[0];
constexpr int PRP_FIELD_COUNT = sizeof PRP_FIELDS / sizeof PRP_FIELDS[0];

// Bytes of UTF-8 a field of `chars` characters can take, terminator included.
constexpr int cardTextFieldSize(int chars)
{
    return 3 * chars + 1;
}

// Writes `count` UTF-16 units as UTF-8 followed by a 0 byte, and returns the bytes written,
// terminator included (0 when a pointer is null: nothing written). A unit below U+0080 takes
// 1 byte, below U+0800 2, any other 3, as plain UCS-2 text always did; a high surrogate
// followed by a low one is the one character they encode, in 4 bytes, and any other
// surrogate unit becomes U+FFFD (3 bytes). So the output is valid UTF-8 and never longer
// than cardTextFieldSize(count). A 0 unit becomes a 0 byte and the conversion goes on.
int UCS2toUTF8(const uint16_t* source, int count, char* destination);

// One field of the block into `output` (cardTextFieldSize(field.chars) bytes), as
// UCS2toUTF8 converts it; returns the bytes written. Logs nothing.
int fieldToUtf8(const unsigned char* text, const CardTextField& field, char* output);

// Each writes its layout's fields, in table order, into outputs[0..]; outputs[k] must hold
// cardTextFieldSize(chars of field k) bytes, and sizes[k], unless sizes is null, receives
// the bytes written into it. The block must hold CARD_TEXT_MIN_SIZE bytes; not checked.
// Every field is logged at DEBUG.
void dumpCN(const unsigned char* text, char* const outputs[CN_FIELD_COUNT], int* sizes = nullptr);
void dumpGAT(const unsigned char* text, char* const outputs[GAT_FIELD_COUNT], int* sizes = nullptr);
void dumpPRP(const unsigned char* text, char* const outputs[PRP_FIELD_COUNT], int* sizes = nullptr);
// The card-type character (offset 248) into `output` (4 bytes); returns the bytes written.
int getCardType(const unsigned char* text, char* output);
