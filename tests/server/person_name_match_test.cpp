#include <gtest/gtest.h>

#include "server/query/person_name_match.h"

TEST(PersonNameMatch, CaseAsideInEveryScriptAccentsCountingWildcardsByCharacter)
{
    struct Case {
        const char* name;
        const char* key;
        bool matches;
    } const cases[] = {
        {"Doe^Jane", "Doe^Jane", true},
        {"Doe^Jane", "DOE^jane", true},
        {"Doe^Jane", "Doe^Jan", false},
        {"M\xC3\xBCller^Hans", "M\xC3\x9CLLER^HANS", true},  // Müller, MÜLLER
        {"M\xC3\xBCller^Hans", "MULLER^HANS", false},
        {"Muller^Hans", "m\xC3\xBCller^hans", false},
        {"\xCE\x9D\xCE\xB9\xCE\xBA\xCE\xBF\xCF\x82", "\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xBF\xCF\x82", true},  // Νικος, νικος
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2", "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD*", true},  // Иванов, иван*
        // "?" is one character, however many bytes it takes.
        {"M\xC3\xBCller", "M?ller", true},
        {"M\xC3\xBCller", "M??ller", false},
        {"Doe^Jane", "*^J*", true},
        {"Doe^Jane", "d?e^*", true},
        {"Doe^Jane", "*Smith*", false},
        {"", "*", true},
        {"Doe^Jane", "*", true},
        {"Doe^Jane^^^", "Doe^Jane", true},
        {"Doe^Jane", "doe^jane^^", true},
        {"Doe^Jane^^^", "Doe^Jane^", true},
        // Each component group loses its own empty end, as the stored name does.
        {"Yamada^Tarou^^=\xE5\xB1\xB1\xE7\x94\xB0^^", "yamada^tarou=\xE5\xB1\xB1\xE7\x94\xB0", true},
        {"Yamada^Tarou^^=", "Yamada^Tarou", true},
        // Bytes that are no UTF-8 still match only themselves.
        {"M\xFCller", "M\xFCller", true},
        {"M\xFCller", "M\xDCller", false},
        {"M\xFCller", "M?ller", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonNameMatches(c.name, c.key), c.matches) << c.name << " / " << c.key;
}
