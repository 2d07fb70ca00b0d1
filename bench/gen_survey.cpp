// gen_survey: writes a synthetic survey for run_survey_bench.sh: K x K
// point files of N records each ("X Y Z" with two decimals, irregular
// points), file (i, j) covering a square of SIZE metres from
// (431000 + i SIZE, 4582000 + j SIZE) widened by OVERLAP metres on every
// side, so that neighbouring files overlap and their edges fall anywhere.
//
//   gen_survey K N SIZE OVERLAP SEED FOLDER
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: gen_survey K N SIZE OVERLAP SEED FOLDER\n");
    return 2;
  }
  const int k = std::atoi(argv[1]);
  const long long n = std::atoll(argv[2]);
  const double size = std::atof(argv[3]), overlap = std::atof(argv[4]);
  std::mt19937_64 rng(std::strtoull(argv[5], nullptr, 10));
  const std::string folder = argv[6];
  std::vector<char> buf(size_t{1} << 20);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const std::string path = folder + "/in_" + std::to_string(i) + "_" + std::to_string(j) + ".xyz";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) {
        std::perror(path.c_str());
        return 1;
      }
      std::setvbuf(f, buf.data(), _IOFBF, buf.size());
      // Whole centimetres over the widened square.
      const long long x0 = static_cast<long long>((431000.0 + i * size - overlap) * 100);
      const long long y0 = static_cast<long long>((4582000.0 + j * size - overlap) * 100);
      const auto span = static_cast<unsigned long long>((size + 2 * overlap) * 100);
      for (long long r = 0; r < n; ++r) {
        const long long x = x0 + static_cast<long long>(rng() % span), y = y0 + static_cast<long long>(rng() % span);
        const long long z = 50000 + static_cast<long long>(rng() % 5000);
        std::fprintf(f, "%lld.%02lld %lld.%02lld %lld.%02lld\n", x / 100, x % 100, y / 100, y % 100, z / 100,
                     z % 100);
      }
      if (std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
      }
    }
  return 0;
}
