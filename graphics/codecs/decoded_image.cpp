/*
 * Builds failed decode results and makes a decoder's reports, in their order, as message boxes or
 * engine errors.
 */
#include "graphics/codecs/decoded_image.h"

#include "core/errors.h"

DecodedImage DecodeFailure(int32_t result, std::vector<DecodeReport> reports) {
  DecodedImage image;
  image.result = result;
  image.reports = std::move(reports);
  return image;
}

DecodedImage MessageBoxFailure(const char* caption, std::string text) {
  return DecodeFailure(-1, {DecodeReport::MessageBox(caption, std::move(text))});
}

bool MakeDecodeReports(std::span<const DecodeReport> reports, const char* fileName) {
  bool engineError = false;
  // A single argument array, given only to the reports that name the file.
  const FormatArg name[] = {FormatArg(fileName)};
  for (const DecodeReport& r : reports) {
    if (r.kind == DecodeReport::Kind::kMessageBox) {
      // The text is finished: it goes through as an argument, never as a format.
      ShowMessageBox(r.caption, "%s", Utf8Text{r.text});
      continue;
    }
    // Any report other than a message box makes the result true.
    engineError = true;
    ReportErrorImpl(r.code, r.fatal, r.withPosition, r.namesFile,
                    r.namesFile ? std::span<const FormatArg>(name) : std::span<const FormatArg>());
  }
  return engineError;
}
