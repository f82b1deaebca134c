/*
 * Picks prompt sizes in three steps: up to two units, exactly three units, or four and more.
 */
#include "ui/learning/PromptMetrics.h"

namespace bw {

PromptMetrics promptMetrics(int promptLength)
{
    if (promptLength <= 2)
        return {92, QSize(110, 114), 30, 38};
    if (promptLength == 3)
        return {76, QSize(94, 98), 25, 33};
    return {60, QSize(78, 82), 20, 28};
}

} // namespace bw
