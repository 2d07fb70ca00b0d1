/*
 * Tells point files and result folders apart by the system's file identity, so that two spellings
 * of a known folder compare equal. PlacesOf turns each input into a comparable place, which
 * DropRepeatedFiles pairs with the identity of the input itself. CheckResultFiles indexes the
 * point files once, tests the result names of each file and the mosaic against that index, and
 * then looks at the folders they land in. The checks stop at the first clash, returning false with
 * the message in *err.
 */
#include "front_ends/batch_files.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/text_format.h"
#include "front_ends/result_paths.h"
#include "outputs/result_names.h"

namespace qrs {

namespace {

// The folder of a base name, with its last separator ("" if none).
std::string FolderPart(const std::string& path) {
  // The separator stays with the folder: "out/t" splits into "out/" and "t", so the folder's
  // length is also where the name begins.
  const size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the results of base name `base` land.
ResultPlace PlaceOf(const std::string& base) {
  ResultPlace place;
  const std::string folder = FolderPart(base);
  place.name = base.substr(folder.size());
  place.folder_known = FileIdOf(folder, &place.folder);
  // The text is kept only without an identity; otherwise two spellings of one folder would differ
  // in the member-by-member comparison.
  if (!place.folder_known) place.folder_text = folder;
  return place;
}

}  // namespace

std::vector<ResultPlace> PlacesOf(const Options& o) {
  std::vector<ResultPlace> places;
  std::map<std::string, ResultPlace> folders;  // by the folder's text, without the name
  for (const std::string& file : o.files) {
    const std::string base = ResultBase(o, file);
    const std::string folder = FolderPart(base);
    auto there = folders.find(folder);
    // The folder ends in its separator, so FolderPart returns it whole and PlaceOf leaves the name
    // empty, to be set for each file below.
    if (there == folders.end()) there = folders.emplace(folder, PlaceOf(folder)).first;
    ResultPlace place = there->second;
    place.name = base.substr(folder.size());
    places.push_back(std::move(place));
  }
  return places;
}

std::vector<std::string> DropRepeatedFiles(Options* o) {
  std::vector<std::string> notes;
  // Indexed like o->files, which must therefore stay as it is until the loop ends.
  const std::vector<ResultPlace> places = PlacesOf(*o);
  // The first file named of each identity and result place.
  std::map<std::pair<FileId, ResultPlace>, std::string> first;
  std::vector<std::string> kept;
  for (size_t k = 0; k < o->files.size(); ++k) {
    const std::string& file = o->files[k];
    FileId id;
    if (!FileIdOf(file, &id)) {
      // Without an identity it cannot be compared, so it is kept even if its name is repeated.
      kept.push_back(file);
      continue;
    }
    // Both parts must match: a link to an earlier file whose results land elsewhere is kept as a
    // tile of its own.
    auto [there, fresh] = first.try_emplace({id, places[k]}, file);
    if (fresh) {
      kept.push_back(file);
    } else {
      notes.push_back(Shown(file) + ": the same file as " + Shown(there->second) + ", converted once");
    }
  }
  o->files = std::move(kept);
  return notes;
}

PointFiles PointFilesOf(const std::vector<std::string>& files) {
  PointFiles points;
  for (const std::string& file : files) {
    FileId id;
    if (FileIdOf(file, &id)) points.emplace(id, file);
  }
  return points;
}

bool ResultsSparePointFiles(ResultSet& set, const PointFiles& points, std::string* err) {
  for (const std::string& name : ResultNames(set)) {
    // A name of no point file's identity holds none (most are not there yet).
    FileId id;
    const std::string native = NativeName(set, name);
    if (!FileIdOf(native, &id)) continue;
    // Several names can share one identity, so the identity only narrows the search and
    // NameHoldsFile decides.
    for (auto [at, end] = points.equal_range(id); at != end; ++at)
      if (NameHoldsFile(native, at->second)) {
        *err = Shown(name) + ": this result file is the point file " + Shown(at->second) +
               " itself, which it would replace; name the results otherwise (-o, --out-dir)";
        return false;
      }
  }
  return true;
}

bool CheckResultFiles(const Options& o, const OutputRequest& request, std::string* err) {
  std::vector<std::string> folders;
  const PointFiles points = PointFilesOf(o.files);
  for (const std::string& file : o.files) {
    ResultSet set;
    set.logical_names = false;
    set.request = request;
    const std::string base = ResultBase(o, file);
    SetResultNames(set, base);
    // Tested against the point files of the whole run, since one file's result may be another's
    // input.
    if (!ResultsSparePointFiles(set, points, err)) return false;
    folders.push_back(FolderPart(base));
  }
  if (!o.vrt.empty()) {
    FileId id;
    if (FileIdOf(o.vrt, &id))
      for (auto [at, end] = points.equal_range(id); at != end; ++at)
        if (NameHoldsFile(o.vrt, at->second)) {
          *err = Shown(o.vrt) + ": the mosaic (--vrt) is the point file " + Shown(at->second) +
                 " itself, which it would replace; name it otherwise";
          return false;
        }
    folders.push_back(FolderPart(o.vrt));
  }
  // std::unique removes only equal neighbours, hence the sort; a folder shared by many files is
  // then checked once.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders)
    if (IsSystemFolder(folder)) {
      // Named without its last separator, but for the root.
      const std::string shown = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
      *err = Shown(shown.empty() ? std::string(".") : shown) +
             ": a folder of the system's devices, processes or kernel (/dev, /proc, /sys), not one for " +
             "result files; put them elsewhere (-o, --out-dir)";
      return false;
    }
  return true;
}

}  // namespace qrs
