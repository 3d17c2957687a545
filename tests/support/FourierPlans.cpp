#include "FourierPlans.h"

#include "FourierEngine.h"

#include <cstdlib>

std::vector<std::string> FourierPlans::describe (const FourierTransform& transform)
{
    std::vector<std::string> descriptions;
    for (const fftwf_plan plan : { transform.engine->halfForward, transform.engine->halfBackward })
    {
        // The library hands the text over as malloc'd memory for the caller to free.
        char* text = fftwf_sprint_plan (plan);
        descriptions.emplace_back (text != nullptr ? text : "");
        std::free (text);
    }
    return descriptions;
}
