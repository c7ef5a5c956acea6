#pragma once

// How the non-linear stages run. Standard is the sound as it always was. High runs them so that
// they fold back far less: the output saturator's curves oversampled and in antiderivative form,
// the colour stage's clip in antiderivative form, the waves band's saturating loop at twice the
// rate. High delays the output by a whole number of samples and costs more.
enum class Quality
{
    standard = 0,
    high = 1
};
