/*
 * Builds a category from its two strings, leaving name and domain empty.
 */
#include "model/NVLIntentsCategory.h"

#include <utility>

NVLIntentsCategory::NVLIntentsCategory(QString identifier, QString displayString)
    : m_identifier(std::move(identifier)), m_displayString(std::move(displayString))
{
}
