// The growth of this process's resident-set peak over a stretch of a test.
#pragma once

namespace kivo::test {

class PeakRssProbe {
  public:
    // Starts a stretch: resets the kernel's high-water mark to the present
    // resident size, so earlier peaks of the test binary do not hide this one.
    PeakRssProbe();

    // False when the mark could not be reset; growth() then means nothing.
    bool usable() const { return usable_; }
    // Bytes by which the peak rose above the resident size at the start.
    long long growth() const;

  private:
    bool usable_ = false;
    long long baseline_ = 0;
};

}  // namespace kivo::test
