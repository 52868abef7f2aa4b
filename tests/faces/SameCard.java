// SPDX-License-Identifier: Apache-2.0
// The card of each serial reader named on the command line, as IdCard.toJson() gives it:
// UTF-8 bytes (whatever the locale), each followed by a NUL.
import com.veyra.zorave.IdCardReader;

import java.nio.charset.StandardCharsets;

public class SameCard {
    public static void main(String[] ports) {
        for (String port : ports) {
            try (IdCardReader reader = IdCardReader.openSerial(port, 115200)) {
                System.out.writeBytes(reader.read().toJson().getBytes(StandardCharsets.UTF_8));
            }
            System.out.write(0);
        }
        System.out.flush();
    }
}
