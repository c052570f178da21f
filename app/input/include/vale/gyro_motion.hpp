// Motion-sensor fusion for one controller: the gyroscope's bias, learned while the controller
// lies still, and the direction of gravity, from a complementary filter of the gyroscope and the
// accelerometer.
//
// Constants:
// - still: between two samples no gyro component moved by 1 deg/s or more and no accelerometer
//   component by 0.02 g or more, and the gyro reads below 10 deg/s in magnitude; bias learning
//   starts after 0.5 s of that and follows the raw gyro with a time constant of 0.5 s;
// - gravity: rotated with the calibrated gyro (integration steps of at most 0.1 s), then pulled
//   toward the accelerometer with a time constant of 0.5 s; the first sample, or one after a gap
//   of 1 s or more, takes the accelerometer as it is.
// Samples with a non-finite value or a negative interval are ignored, so the outputs stay finite.
#pragma once

namespace kiln {

class GyroMotion {
public:
    // One sample: gyro in degrees per second, accelerometer in g, interval since the previous
    // sample in seconds.
    void process_motion(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z,
                        float delta_seconds);
    // The last gyro sample minus the learned bias, in degrees per second.
    void get_calibrated_gyro(float& x, float& y, float& z) const;
    // The estimated gravity in the controller's frame, in g.
    void get_gravity(float& x, float& y, float& z) const;

private:
    float gyro_[3] = {};
    float bias_[3] = {};
    float gravity_[3] = {};
    float previous_gyro_[3] = {};
    float previous_accel_[3] = {};
    float still_seconds_ = 0.0f;
    bool has_sample_ = false;
};

} // namespace kiln
