// SPDX-License-Identifier: Apache-2.0
// The word SAMPLE the development decoder draws across every picture, so that its output
// can never pass for a card's photo. Shared with the test that checks the marking.
#pragma once

namespace devwlt {

constexpr int kPictureWidth = 102;
constexpr int kPictureHeight = 126;

// 5 x 7 letters, a row of bits each, the leftmost column in bit 4.
constexpr unsigned char kLetters[6][7] = {
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, // S
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // A
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, // M
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, // P
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, // L
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
};
constexpr int kScale = 3;                // each letter pixel is 3 x 3 picture pixels
constexpr int kAdvance = 6 * kScale - 1; // letter and gap
constexpr int kMarkWidth = 6 * kAdvance - (kScale - 1);
constexpr int kMarkLeft = (kPictureWidth - kMarkWidth) / 2;
constexpr int kMarkTop = 56;                                           // across the face
constexpr unsigned char kMarkRed = 255, kMarkGreen = 0, kMarkBlue = 0; // no portrait colour is pure red

// True where the mark covers the pixel; y counts from the top of the picture.
constexpr bool inSampleMark(int x, int y)
{
    const int dx = x - kMarkLeft, dy = y - kMarkTop;
    if (dx < 0 || dy < 0 || dy >= 7 * kScale)
        return false;
    const int letter = dx / kAdvance, column = dx % kAdvance / kScale;
    if (letter >= 6 || column >= 5 || dx % kAdvance >= 5 * kScale)
        return false;
    return (kLetters[letter][dy / kScale] >> (4 - column) & 1) != 0;
}

} // namespace devwlt
