// A build without GDAL: the three legacy files only. Every GIS file fails
// with kWithoutGdal; the command line refuses the options before that.
#include "outputs/gis.h"

namespace qrs {

namespace {

bool WithoutGdal(std::string* err) {
  *err = std::string("this build writes no GIS files (") + kWithoutGdal + ")";
  return false;
}

}  // namespace

bool GdalBuilt() { return false; }

std::string GdalDescription() { return kWithoutGdal; }

bool GisReady(std::string* err) { return WithoutGdal(err); }

bool CheckSrs(const std::string&, std::string* err) { return WithoutGdal(err); }

bool WriteGisFiles(ResultSet&, const ConvertedGrid&, const DescriptorAnswers&, std::string* err) { return WithoutGdal(err); }

bool FillGaps(ResultSet&, const ConvertedGrid&, const DescriptorAnswers&, std::string* err) { return WithoutGdal(err); }

bool ReadRaster(const std::string&, const std::string&, GisRaster*, std::string* err) { return WithoutGdal(err); }

bool BuildMosaic(OutputFile&, const std::vector<std::string>&, double, StepProgress*, std::vector<std::string>*,
                 std::string* err) {
  return WithoutGdal(err);
}

bool SrsUnitNote(const std::string&, std::string*, std::string* err) { return WithoutGdal(err); }

bool WriteMosaicPicture(const std::string&, OutputFile&, const std::string&, OutputFile&, const std::string&,
                        StepProgress*, std::string* err) {
  return WithoutGdal(err);
}

}  // namespace qrs
