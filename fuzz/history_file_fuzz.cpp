// .history: the font size read is one a screen can show, and the settings written from what
// was read read back the same (folder bytes included).
#include "case/history_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const fuzz::WorkFolder work("history_file");
    fuzz::writeBytes(".history", std::string_view(reinterpret_cast<const char*>(data), size));
    AppSettings s;
    RV_FUZZ_CHECK(historyFile(HistoryAccess::Read, s) == 1);
    RV_FUZZ_CHECK(s.fontSize >= kMinFontSize && s.fontSize <= kMaxFontSize);

    historyFile(HistoryAccess::Write, s);
    AppSettings back;
    back.absProjPath = "unset";
    historyFile(HistoryAccess::Read, back);
    RV_FUZZ_CHECK(back.fontSize == s.fontSize);
    RV_FUZZ_CHECK(back.langFlag == s.langFlag);
    RV_FUZZ_CHECK(back.absProjPath == s.absProjPath);
    RV_FUZZ_CHECK(back.dx11_use == s.dx11_use);
    return 0;
}
