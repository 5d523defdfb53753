// Finds names in a text, checks a date, rewrites names, searches a set of
// patterns at once and reports a bad pattern.
#include <iostream>
#include <string>

#include <zynch.hpp>

int main()
{
    const std::string text = "Holmes met Irene Adler in the Briony Lodge on 1888-03-20.";

    // One compiled pattern serves every kind of search.
    const zynch::regex name("\\b([A-Z]\\w+) ([A-Z]\\w+)");
    for (const zynch::match& m : name.find_all(text))
        std::cout << m.position() << ": given " << m.str(1) << ", surname " << m.str(2) << "\n";
    if (auto later = name.search(text, 20))
        std::cout << "after 20: " << later->str() << "\n";
    std::cout << name.replace_all(text, "$2 $1") << "\n";

    const zynch::regex date("(\\d{4})-(\\d\\d)-(\\d\\d)");
    std::cout << "a whole date: " << (date.match("1888-03-20") ? "yes" : "no")
              << ", a sentence: " << (date.match(text) ? "yes" : "no") << "\n";

    zynch::pattern_set set(2);
    set.add(zynch::regex("Lodge|Street"), 1);
    set.add(date, 2);
    for (const zynch::pattern_set::result& r : set.search(text))
        std::cout << "pattern " << r.id << " at " << r.found.position() << ": " << r.found.str() << "\n";

    std::u16string lodge = zynch::to_utf16(u8"Briony Lodge, Stra\u00dfe");
    zynch::to_upper(lodge);
    std::cout << zynch::to_utf8(lodge) << "\n";

    try {
        const zynch::regex bad("Irene (Adler");
    } catch (const zynch::error& e) {
        std::cout << e.what() << "\n";
    }
}
