#pragma once
// Hexadecimal escapes of single bytes ("%E4").

#include <string>

namespace ixan {

// The value of a hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);

// Appends "%" and the byte's value as two upper-case hexadecimal digits.
void appendPercentEscape(std::string& out, unsigned char byte);

}  // namespace ixan
