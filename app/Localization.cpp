/*
 * Looks up every key in the main bundle's strings table "Localization".
 */
#include "app/Localization.h"

#include "kit/store/Bundle.h"

std::string NBLocalizedString(std::string_view key) {
    return kit::Bundle::main().localizedString(key, "", "Localization");
}
