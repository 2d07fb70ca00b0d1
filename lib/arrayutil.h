// ARRAYUTIL: zero-filled matrices and vectors of the numeric element types,
// each with its release function. A matrix is a block of NbLig row pointers,
// each row a separate zero-filled block of NbCol elements. Every allocator
// returns nullptr on failure, for a count of zero and for a negative count;
// a matrix that fails part-way releases what it had allocated first.
#pragma once

#include <cstddef>
#include <cstdint>

float** fmatrice(int32_t NbCol, int32_t NbLig);
void frfmatrice(float** Mat, int32_t NbLig);
float* fvecteur(int32_t NbCol);
void frfvecteur(float* Mat);

unsigned char** ucmatrice(int32_t NbCol, int32_t NbLig);
void frucmatrice(unsigned char** Mat, int32_t NbLig);
unsigned char* ucvecteur(int32_t NbCol);
void frucvecteur(unsigned char* Mat);

unsigned short** usmatrice(int32_t NbCol, int32_t NbLig);
void frusmatrice(unsigned short** Mat, int32_t NbLig);
unsigned short* usvecteur(int32_t NbCol);
void frusvecteur(unsigned short* Mat);

short** smatrice(int32_t NbCol, int32_t NbLig);
void frsmatrice(short** Mat, int32_t NbLig);
short* svecteur(int32_t NbCol);
void frsvecteur(short* Mat);

int32_t** imatrice(int32_t NbCol, int32_t NbLig);
void frimatrice(int32_t** Mat, int32_t NbLig);
int32_t* ivecteur(int32_t NbCol);
void frivecteur(int32_t* Mat);

double** dmatrice(int32_t NbCol, int32_t NbLig);
void frdmatrice(double** Mat, int32_t NbLig);
double* dvecteur(int32_t NbCol);
void frdvecteur(double* Mat);

// A matrix of int32_t whose rows follow one another in one zero-filled
// block, so that the whole lies in one piece of memory: one allocation for
// the cells and one for the row pointers, both released by fribmatrice.
int32_t** ibmatrice(int32_t NbCol, int32_t NbLig);
void fribmatrice(int32_t** Mat);

long double** ldmatrice(int32_t NbCol, int32_t NbLig);
void frldmatrice(long double** Mat, int32_t NbLig);

// Replaces the calloc and free the family uses (nullptr restores the C
// library's). Lets the tests make an allocation fail part-way.
using ArrayUtilCalloc = void* (*)(size_t, size_t);
using ArrayUtilFree = void (*)(void*);
void SetArrayUtilAllocator(ArrayUtilCalloc alloc, ArrayUtilFree release);
