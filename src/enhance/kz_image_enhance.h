/* The enhancement library's C interface. The service loads the library at run time and looks the
 * three entry points up by these names; every pointer argument is untrusted bytes of the given
 * length, and no call ever reads or writes outside them. All calls may run concurrently. */
#ifndef KZ_IMAGE_ENHANCE_H_
#define KZ_IMAGE_ENHANCE_H_

#include <stdint.h>

/* The build of the library defines this to export the entry points; a user needs nothing. */
#ifndef KZ_ENHANCE_API
#define KZ_ENHANCE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the JPEG in source, enlarges it to twice its width and height and writes it to target
 * as a JPEG of the same colour space at the quality of the source's quantisation tables.
 * Returns the bytes written, or 0 when the source is no decodable JPEG, is larger than the library
 * enlarges (4,194,304 pixels), is CMYK or YCCK, or when the result does not fit targetCapacity;
 * on 0 the target is left untouched. */
KZ_ENHANCE_API int32_t EnhanceMemData(const uint8_t* source, uint32_t sourceLength, uint8_t* target,
                                      uint32_t targetCapacity);

/* The share of the picture's rows, in percent (0-100), from the first row whose data could not be
 * decoded cleanly to the bottom. 100 when the input has no decodable header. */
KZ_ENHANCE_API int32_t KZCalcDamageProportion(const uint8_t* input, uint32_t inputLength);

/* Non-zero when candidate shows the same picture as input, judged on input's cleanly decoded
 * part. */
KZ_ENHANCE_API uint8_t KZbeSimilarPictures(const uint8_t* input, uint32_t inputLength,
                                           const uint8_t* candidate, uint32_t candidateLength);

#ifdef __cplusplus
}
#endif

#endif /* KZ_IMAGE_ENHANCE_H_ */
