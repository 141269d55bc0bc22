kartova-signature 1
key: fd1a54b60e54c7a4
ecdsa-p256-sha256: duNVH7qTJ4a1OTgVZMw7kAbUfm2zvU/HnuS67lJIKnmH2Ru/TmJMm2ReowQTVEowIW5qfqyM/TA16rhcWkzfWw==
key: decba45cfb5b6fe4
ecdsa-p256-sha256: XebGYIhBsx36Hy68FpR+MCccvlMagloXickqrMEsoC+ysJnHit/R2ZR5aM9iYMdokPsEDfkM3CfvAIIN2l2++Q==
