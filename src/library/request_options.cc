// The names of the data files' forms, read back.
#include "library/request_options.h"

namespace procrustes {

bool DataFormatNamed(const std::string& name, DataFormat* format) {
  for (DataFormat f : {DataFormat::Detect, DataFormat::Blank, DataFormat::Csv, DataFormat::Tsv,
                       DataFormat::Csv2})
    if (name == DataFormatName(f)) {
      *format = f;
      return true;
    }
  return false;
}

}  // namespace procrustes
