/*
 * Supplies the null pointer that stands for a list's end.
 */
#include "tfmidi/owning_list.hpp"

void* tf::midi::endElement() noexcept
{
    return nullptr;
}
