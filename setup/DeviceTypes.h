#pragma once

#include <array>
#include <string_view>

// The model names are the selector titles and the table keys at once, so each is spelled
// exactly once, here, and compared as whole, case-sensitive text.
struct DeviceTypes {
    static constexpr std::string_view ikeliteDs160 = "IkeliteDs160";
    static constexpr std::string_view inonZ240 = "InonZ240/330";

    static constexpr std::string_view camera7DMK2 = "7DMK2";
    static constexpr std::string_view camera5DMK4 = "5DMK4";
    static constexpr std::string_view camera5DMK3 = "5DMK3";
    static constexpr std::string_view camera5Ds = "5Ds";

    static constexpr std::array strobes{ikeliteDs160, inonZ240};
    static constexpr std::array cameras{camera7DMK2, camera5DMK4, camera5DMK3, camera5Ds};
};
