/*
 * Allocates and releases zero-filled vectors and matrices through one replaceable pair of function
 * pointers. A few templates do the work, and the exported functions are thin wrappers that fix the
 * element type. Matrices come in two layouts, separate rows or one contiguous block of cells, and
 * each must go back through the release function of its own layout.
 */
#include "arrayutil.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A block is released by whatever g_free is at that moment, so change the pair only while no block
// from the old one is outstanding.
ArrayUtilCalloc g_calloc = std::calloc;
ArrayUtilFree g_free = std::free;

template <typename T>
T* Vecteur(int32_t NbCol) {
  if (NbCol <= 0) return nullptr;
  return static_cast<T*>(g_calloc(static_cast<size_t>(NbCol), sizeof(T)));
}

template <typename T>
void FrVecteur(T* Mat) {
  g_free(Mat);
}

// The matrix does not store its row count: NbLig must be the one it was allocated with, as a
// smaller one leaks rows and a larger one reads past the row pointers.
template <typename T>
void FrMatrice(T** Mat, int32_t NbLig) {
  if (Mat == nullptr) return;
  for (int32_t l = 0; l < NbLig; ++l) g_free(Mat[l]);
  g_free(Mat);
}

template <typename T>
T** Matrice(int32_t NbCol, int32_t NbLig) {
  if (NbCol <= 0 || NbLig <= 0) return nullptr;
  T** rows = static_cast<T**>(g_calloc(static_cast<size_t>(NbLig), sizeof(T*)));
  if (rows == nullptr) return nullptr;
  for (int32_t l = 0; l < NbLig; ++l) {
    rows[l] = Vecteur<T>(NbCol);
    if (rows[l] == nullptr) {
      FrMatrice(rows, l);  // rows 0..l-1 were allocated
      return nullptr;
    }
  }
  return rows;
}

template <typename T>
T** BlocMatrice(int32_t NbCol, int32_t NbLig) {
  if (NbCol <= 0 || NbLig <= 0) return nullptr;
  size_t cols = static_cast<size_t>(NbCol), lines = static_cast<size_t>(NbLig);
  // lines * cols is multiplied here, before calloc could check it. With a 32-bit size_t, 65536
  // lines of int32_t allow 16383 columns; 16384 would need 2^32 bytes.
  if (cols > SIZE_MAX / sizeof(T) / lines) return nullptr;
  T** rows = static_cast<T**>(g_calloc(lines, sizeof(T*)));
  if (rows == nullptr) return nullptr;
  T* cells = static_cast<T*>(g_calloc(lines * cols, sizeof(T)));
  if (cells == nullptr) {
    g_free(rows);
    return nullptr;
  }
  for (size_t l = 0; l < lines; ++l) rows[l] = cells + l * cols;
  return rows;
}

template <typename T>
void FrBlocMatrice(T** Mat) {
  if (Mat == nullptr) return;
  // Row 0 points at the start of the cells, so no row count is needed, but callers must not
  // reorder the row pointers.
  g_free(Mat[0]);
  g_free(Mat);
}

}  // namespace

int32_t** ibmatrice(int32_t NbCol, int32_t NbLig) { return BlocMatrice<int32_t>(NbCol, NbLig); }
void fribmatrice(int32_t** Mat) { FrBlocMatrice(Mat); }

void SetArrayUtilAllocator(ArrayUtilCalloc alloc, ArrayUtilFree release) {
  g_calloc = alloc != nullptr ? alloc : std::calloc;
  g_free = release != nullptr ? release : std::free;
}

#define ARRAYUTIL_FAMILY(T, M, FRM, V, FRV)                             \
  T** M(int32_t NbCol, int32_t NbLig) { return Matrice<T>(NbCol, NbLig); } \
  void FRM(T** Mat, int32_t NbLig) { FrMatrice(Mat, NbLig); }           \
  T* V(int32_t NbCol) { return Vecteur<T>(NbCol); }                     \
  void FRV(T* Mat) { FrVecteur(Mat); }

ARRAYUTIL_FAMILY(float, fmatrice, frfmatrice, fvecteur, frfvecteur)
ARRAYUTIL_FAMILY(unsigned char, ucmatrice, frucmatrice, ucvecteur, frucvecteur)
ARRAYUTIL_FAMILY(unsigned short, usmatrice, frusmatrice, usvecteur, frusvecteur)
ARRAYUTIL_FAMILY(short, smatrice, frsmatrice, svecteur, frsvecteur)
ARRAYUTIL_FAMILY(int32_t, imatrice, frimatrice, ivecteur, frivecteur)
ARRAYUTIL_FAMILY(double, dmatrice, frdmatrice, dvecteur, frdvecteur)

#undef ARRAYUTIL_FAMILY

long double** ldmatrice(int32_t NbCol, int32_t NbLig) { return Matrice<long double>(NbCol, NbLig); }
// long double has no vector functions, so the macro does not fit it.
void frldmatrice(long double** Mat, int32_t NbLig) { FrMatrice(Mat, NbLig); }
