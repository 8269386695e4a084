#pragma once

#include <QString>

// State registration (inscrição estadual) check: length and check digits by the algorithm of each
// state, as published in the SINTEGRA tables. Dots, dashes and slashes are ignored, "ISENTO" is accepted,
// and registrations shorter than the state's fixed length get the leading zeros the format foresees
// ("130000019" in MT is "00130000019").
class TValidadorIE
{
public:
    // aUF is the state abbreviation; for an unknown state only the general shape (2 to 14 digits) is checked.
    static bool IsIEValida(const QString& aIE, const QString& aUF);
};
