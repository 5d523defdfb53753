// Lists the capitalised words of a text, upper-cases a name and reports a
// bad pattern.
#include <iostream>
#include <string>

#include <zynch.hpp>

int main()
{
    const std::string text = "Holmes met Irene Adler in the Briony Lodge.";

    // The option g lets find_all report every match; \b keeps a match from starting inside a word.
    zynch::regex capitalised("\\b[A-Z]\\w+", "g");
    for (const zynch::match& word : capitalised.find_all(text))
        std::cout << word.position() << ": " << word.str() << "\n";

    zynch::regex name("(\\w+) (Adler)");
    if (auto m = name.find(text))
        std::cout << "surname " << *(*m)[2] << ", given name " << *(*m)[1] << "\n";

    // The literal is split after \x9f because the following e is a hex digit and would otherwise
    // be read as part of the escape.
    std::u16string lodge = zynch::to_utf16("Briony Lodge, Stra\xc3\x9f" "e");
    zynch::to_upper(lodge);
    std::cout << zynch::to_utf8(lodge) << "\n";

    try {
        zynch::regex bad("(unclosed");
    } catch (const zynch::error& e) {
        std::cout << e.what() << "\n";
    }
}
