/*
 * Times one product of two 4x4 float matrices, KRT_Matrix's operator against a plain triple loop.
 * Both sides start from the same two operands, which the reference copies into arrays before its
 * timed loop. Marking the inputs in each pass keeps the compiler from computing the product ahead
 * of time, and marking the result keeps it from being dropped.
 */
#include "math/KRT_Matrix.h"

#include <benchmark/benchmark.h>

namespace {

KRT_Matrix Operand(float seed) {
    KRT_Matrix M;
    M.rotate(KRT_Vector3D(seed, 2 * seed, 3 * seed));
    M.scale(KRT_Vector3D(1.5f, 0.5f, 2.0f));
    M.translate(seed, -seed, 0.5f * seed);
    return M;
}

// The product as a straightforward triple loop over row-major float[16].
void ReferenceProduct(const float* a, const float* b, float* c) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * i + k] * b[4 * k + j];
            // Element (i, j) lies at 4 * i + j: for i = 1 and j = 2, c[6] sums a[4] to a[7] times
            // b[2], b[6], b[10] and b[14].
            c[4 * i + j] = sum;
        }
}

void BM_Mat4ProductOurs(benchmark::State& state) {
    KRT_Matrix a = Operand(10), b = Operand(20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        KRT_Matrix c = a * b;
        benchmark::DoNotOptimize(c);
    }
    state.SetLabel("goal<=1.25");
}

void BM_Mat4ProductReference(benchmark::State& state) {
    const KRT_Matrix a = Operand(10), b = Operand(20);
    float fa[16], fb[16];
    for (int i = 0; i < 16; ++i) {
        fa[i] = a[i];
        fb[i] = b[i];
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fa);
        benchmark::DoNotOptimize(fb);
        float c[16];
        ReferenceProduct(fa, fb, c);
        benchmark::DoNotOptimize(c);
    }
}

} // namespace

BENCHMARK(BM_Mat4ProductOurs)->Name("Mat4Product/ours");
BENCHMARK(BM_Mat4ProductReference)->Name("Mat4Product/reference");
BENCHMARK_MAIN();
