/*
 * Folds motion samples one by one into a bias and a gravity estimate kept in the object. Each
 * accepted sample is compared with the one before it to judge stillness, may then move the bias,
 * and last turns gravity using the gyro minus that fresh bias. The getters read what the last
 * accepted sample left. Nothing here locks, so callers must feed samples in order and not read
 * during an update.
 */
#include "vale/gyro_motion.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr float still_gyro_change = 1.0f;    // deg/s between samples
constexpr float still_accel_change = 0.02f;  // g between samples
constexpr float still_gyro_magnitude = 10.0f; // deg/s
constexpr float still_seconds_before_learning = 0.5f;
constexpr float bias_time_constant = 0.5f;    // s
constexpr float gravity_time_constant = 0.5f; // s
constexpr float max_integration_step = 0.1f;  // s
constexpr float restart_gap = 1.0f;           // s
constexpr float degrees_to_radians = 0.017453292f;

} // namespace

void kiln::GyroMotion::process_motion(float gx, float gy, float gz, float ax, float ay, float az, float dt) {
    const float gyro[3] = {gx, gy, gz};
    const float accel[3] = {ax, ay, az};
    // Checked before any member is written: a NaN in the bias or gravity would feed back into
    // every later update.
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(gyro[i]) || !std::isfinite(accel[i])) {
            return;
        }
    }
    if (!std::isfinite(dt) || dt < 0.0f) {
        return;
    }

    // A restart keeps the learned bias; only gravity and the stillness time begin again.
    if (!has_sample_ || dt >= restart_gap) {
        std::copy(accel, accel + 3, gravity_);
        still_seconds_ = 0.0f;
    } else {
        // Stillness and bias.
        bool still = std::sqrt(gx * gx + gy * gy + gz * gz) < still_gyro_magnitude;
        for (int i = 0; i < 3 && still; i++) {
            still = std::fabs(gyro[i] - previous_gyro_[i]) < still_gyro_change &&
                    std::fabs(accel[i] - previous_accel_[i]) < still_accel_change;
        }
        still_seconds_ = still ? still_seconds_ + dt : 0.0f;
        if (still_seconds_ >= still_seconds_before_learning) {
            // At dt = 0.01 the weight is 0.02; the cap keeps a dt above 0.5 from overshooting the
            // sample.
            float weight = std::min(1.0f, dt / bias_time_constant);
            for (int i = 0; i < 3; i++) {
                bias_[i] += (gyro[i] - bias_[i]) * weight;
            }
        }

        // Gravity: turn it against the controller's rotation, then pull it toward the accelerometer.
        const float w[3] = {(gx - bias_[0]) * degrees_to_radians, (gy - bias_[1]) * degrees_to_radians,
                            (gz - bias_[2]) * degrees_to_radians};
        const float length = std::sqrt(gravity_[0] * gravity_[0] + gravity_[1] * gravity_[1] + gravity_[2] * gravity_[2]);
        float remaining = dt;
        // A dt of 0.25 is turned in steps of 0.1, 0.1 and about 0.05.
        while (remaining > 0.0f) {
            float step = std::min(remaining, max_integration_step);
            remaining -= step;
            const float* g = gravity_;
            // All three products are taken before gravity_ changes, because g points at gravity_
            // itself.
            const float cross[3] = {w[1] * g[2] - w[2] * g[1], w[2] * g[0] - w[0] * g[2], w[0] * g[1] - w[1] * g[0]};
            for (int i = 0; i < 3; i++) {
                gravity_[i] -= cross[i] * step;
            }
        }
        // A rotation keeps the length; the Euler steps above lengthen it a little.
        const float turned = std::sqrt(gravity_[0] * gravity_[0] + gravity_[1] * gravity_[1] + gravity_[2] * gravity_[2]);
        // Zero gravity has no direction to rescale, and dividing by its length would give NaN.
        if (turned > 0.0f) {
            for (float& g : gravity_) {
                g *= length / turned;
            }
        }
        // Stays below 1 for any dt, so gravity never passes the accelerometer's value.
        float pull = dt / (gravity_time_constant + dt);
        for (int i = 0; i < 3; i++) {
            gravity_[i] += (accel[i] - gravity_[i]) * pull;
        }
    }

    std::copy(gyro, gyro + 3, gyro_);
    std::copy(gyro, gyro + 3, previous_gyro_);
    std::copy(accel, accel + 3, previous_accel_);
    has_sample_ = true;
}

void kiln::GyroMotion::get_calibrated_gyro(float& x, float& y, float& z) const {
    // Subtracted on reading, so bias learned from this very sample already counts.
    x = gyro_[0] - bias_[0];
    y = gyro_[1] - bias_[1];
    z = gyro_[2] - bias_[2];
}

void kiln::GyroMotion::get_gravity(float& x, float& y, float& z) const {
    x = gravity_[0];
    y = gravity_[1];
    z = gravity_[2];
}
