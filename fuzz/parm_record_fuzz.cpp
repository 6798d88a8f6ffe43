// Fills parameter records from arbitrary descriptor answers in both layouts
// and formats their values, limits and scalings. No text may reach 64
// characters (enumeration texts aside) and no conversion may misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/ParmRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int layout = 0; layout < 2; ++layout) {
        CParmRecord r;
        if (layout == 0)
            r.LoadDescriptor32(data, size);
        else
            r.LoadDescriptor16(data, size);
        if (r.m_strName.size() > 16 || r.m_strUnits.size() > 4 || r.GetTextCount() > kMaxParmTexts)
            std::abort();
        r.m_Texts.clear();  // the texts would be shown as they are
        for (const std::int64_t v : {r.m_nValue, r.m_nMinimum, r.m_nMaximum, r.m_nDefault}) {
            if (r.FormatValue(v).size() >= kMaxValueText)
                std::abort();
            bool oor = false;
            r.DisplayToRaw(r.RawToDisplay(v), oor, false);
            r.DisplayToRaw(r.RawToDisplay(v), oor, true);
            r.DisplayToRealRaw(static_cast<float>(r.RealToDisplay(static_cast<std::uint32_t>(v))),
                               oor, true);
        }
    }
    return 0;
}
